#ifndef VELMOR_PULSESHAPE_H_INCLUDED
#define VELMOR_PULSESHAPE_H_INCLUDED

#include <stddef.h>

namespace Vesk {

// Instruction sets that the pulse-shape sum has a variant for, narrowest
// first.  SSE2 is the baseline of every x86-64 processor.
enum class SimdLevel { SSE2, AVX2, AVX512F };

// "SSE2", "AVX2+FMA" or "AVX-512F".
const char* SimdLevelName(SimdLevel level);
// Whether this processor (and its operating system) runs the given variant.
bool SimdLevelSupported(SimdLevel level);
// The widest supported variant; decided once per process.
SimdLevel ChosenSimdLevel();

// Adds one pulse, scaled by c (its charge times 8e-18), to every sample of a
// trace of count samples, sample i standing for i * bin_width + start_time:
//   t = ((i * bin_width + start_time) - pulse_time) + 9.24
//   trace[i] = (exp(-t / 5.5) + exp(t / 42.0))^-8 * c + trace[i]
// Several samples at a time with the chosen variant.  Every sample agrees
// with AddPulseShapeReference to within 4e-15 relative (nearly all to within
// 1e-15), and NaN, infinities and zeros come out as they do there.  All
// variants give the same bits.
void AddPulseShape(double* trace, size_t count, double start_time, double bin_width,
                   double pulse_time, double c);
// The same with a given variant, for tests and benchmarks; a variant that the
// processor does not support is a fatal error.
void AddPulseShape(SimdLevel level, double* trace, size_t count, double start_time,
                   double bin_width, double pulse_time, double c);

// AddPulseShape on the samples [first, end) of the trace only, each at its
// own index i: they get exactly the bits that AddPulseShape gives them.
void AddPulseShapeToRange(double* trace, size_t first, size_t end, double start_time,
                          double bin_width, double pulse_time, double c);

// The samples [first, end) of such a trace outside of which the pulse shape
// is exactly 0.0, found from where the shape's own arithmetic underflows
// (t at most -517 or at least 3948): there a finite c adds a zero of its own
// sign.  The whole trace unless the bin width is positive and
// finite and both times are finite.
void PulseShapeSupport(size_t count, double start_time, double bin_width, double pulse_time,
                       size_t& first, size_t& end);

// The straightforward loop with the C library's exp and pow, one sample at a
// time: the result that AddPulseShape reproduces, kept to check it against.
void AddPulseShapeReference(double* trace, size_t count, double start_time, double bin_width,
                            double pulse_time, double c);

}  // namespace Vesk

#endif
