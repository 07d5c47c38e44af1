#ifndef VELMOR_BINDINGS_H_INCLUDED
#define VELMOR_BINDINGS_H_INCLUDED

// Shared by the sources of the extension module velmor.

#include <string>

class VeskToTRecord;
class VeskWaveform;

// Define the Python classes of the readout data in the current scope.
void register_VeskToTRecord();
void register_VeskWaveform();

// The texts of str() of the two element classes.
std::string vesktotrecord_prettyprint(const VeskToTRecord& record);
std::string veskwaveform_prettyprint(const VeskWaveform& waveform);

#endif
