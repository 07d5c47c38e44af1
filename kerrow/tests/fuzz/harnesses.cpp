/*
 * Feeds fuzzer bytes to the frame reader, to the compressed frame-file opener and to the binary
 * and XML archives of each data class, and returns true when reading ends without an exception.
 * Where a harness has several choices, the first input byte picks one: a file extension for frame
 * files, a class for archive reads. SampleFrameObjects builds one set of samples that feeds both
 * FrameworkClasses and the seeds, so the seeds are what the framework's writers produce. Every
 * file-based step shares the one scratch directory from Scratch(), reusing a fixed file name per
 * extension.
 */
#include "harnesses.h"

#include <dataclasses/VtCalibration.h>
#include <dataclasses/VtCompressedPhoton.h>
#include <dataclasses/VtDetectorStatus.h>
#include <dataclasses/VtMCPE.h>
#include <dataclasses/VtMCPulse.h>
#include <dataclasses/VtMCTree.h>
#include <dataclasses/VtMapModuleKeyString.h>
#include <dataclasses/VtModuleGeo.h>
#include <dataclasses/VtOMGeo.h>
#include <dataclasses/VtPhoton.h>
#include <kerrow/VtFrame.h>
#include <kerrow/VtLogging.h>
#include <quarnel/StreamPosition.h>
#include <quarnel/open.h>

#include <boost/make_shared.hpp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace kerrow {
namespace fuzz {

namespace {

// The order is part of the seed format: FrameFileFromBytes uses data[0] % 4 as the index and
// FrameworkSeeds writes index c as seed c's first byte, so byte 2 selects ".vt.bz2". Only the file
// name differs between choices, so the compression must follow from the path given to
// Vt::quarnel::open.
const char* const kExtensions[] = {".vt", ".vt.gz", ".vt.bz2", ".vt.zst"};
const size_t kCompressions = sizeof kExtensions / sizeof kExtensions[0];

std::string Text(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// Reads frames to the end of the stream or its first error.
bool ReadFrames(std::istream& in) {
  // Each pass builds a fresh frame, so nothing read into one frame carries into the next; reads
  // skip checksums (see the header), so mutated payloads reach the object readers instead of
  // stopping at a checksum check.
  try {
    for (;;) {
      VtFrame frame;
      if (!frame.load(in, {}, false)) return true;
    }
  } catch (const std::exception&) {
    // Only std::exception counts as a clean failure; anything else thrown leaves the harness and
    // stops the run.
    return false;
  }
}

// A directory of this process for the files that a harness reads.
class ScratchDir {
 public:
  ScratchDir() {
    // mkdtemp rewrites the XXXXXX in place, which is why the pattern is a writable array rather
    // than a string literal.
    char name[] = "/tmp/kerrow-fuzz-XXXXXX";
    if (!mkdtemp(name)) throw std::runtime_error("cannot make a scratch directory");
    path_ = name;
  }
  ~ScratchDir() {
    // Only the four names File can produce are removed; rmdir removes only an empty directory, so
    // any other file left there keeps the directory in place.
    for (const char* extension : kExtensions) std::remove(File(extension).c_str());
    rmdir(path_.c_str());
  }
  // Every run with the same extension writes the same name, so inputs overwrite one another
  // instead of piling up.
  std::string File(const char* extension) const { return path_ + "/input" + extension; }

 private:
  std::string path_;
};

const ScratchDir& Scratch() {
  // Made on first use and destroyed at program exit, after the last run; if the constructor
  // throws, the next call tries the construction again.
  static const ScratchDir dir;
  return dir;
}

// If the file cannot be opened, nothing is inserted and the result is empty.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

VtParticle SomeParticle() {
  VtParticle particle;
  particle.SetType(VtParticle::MuMinus);
  particle.SetPos(VtPosition(1.0, 2.0, 3.0));
  particle.SetDir(VtDirection(0.5, 1.5));
  particle.SetTime(12.5);
  particle.SetEnergy(1000.0);
  particle.SetLength(2.5);
  particle.SetSpeed(0.3);
  return particle;
}

VtPhoton SomePhoton() {
  VtPhoton photon;
  photon.SetID(9);
  photon.SetTime(1.0);
  photon.SetWeight(0.5);
  photon.SetWavelength(400e-9);
  photon.SetPos(VtPosition(0.1, 0.0, -500.0));
  photon.SetDir(VtDirection(0.25, 3.0));
  photon.SetSpeed(0.22);
  return photon;
}

// Samples hold numbers throughout: the XML archive reads no NaN back.
VtDOMCalibration SomeCalibration() {
  VtDOMCalibration calibration;
  calibration.relativeDomEff = 1.35;
  calibration.domNoiseRate = 7e-7;
  return calibration;
}

VtDOMStatus SomeStatus() {
  VtDOMStatus status;
  status.pmtHV = 1200.0;
  status.speThreshold = 0.25;
  return status;
}

// One object of every frame-object class, with contents.
std::vector<VtFrameObjectPtr> SampleFrameObjects() {
  // The order of the returned objects is relied on elsewhere: FrameworkClasses casts objects[0] to
  // objects[9] by position, and SampleFrames pairs object i with stops[i]. Adding or moving an
  // object means updating both.
  VtOMGeoMapPtr omgeo(new VtOMGeoMap);
  (*omgeo)[OMKey(1, 1, 0)] = VtOMGeo(VtPosition(0, 0, -500), VtOrientation(), 0.0044);
  VtModuleGeoMapPtr geometry(new VtModuleGeoMap);
  (*geometry)[ModuleKey(1, 1)] = VtModuleGeo(VtPosition(0, 0, -500), VtOrientation(), 0.1651);
  VtMapModuleKeyStringPtr subdetectors(new VtMapModuleKeyString);
  (*subdetectors)[ModuleKey(1, 1)] = "Vesk";
  VtCalibrationPtr calibration(new VtCalibration);
  calibration->domCal[OMKey(1, 1, 0)] = SomeCalibration();
  VtDetectorStatusPtr status(new VtDetectorStatus);
  status->domStatus[OMKey(1, 1, 0)] = SomeStatus();
  VtMCPESeriesMapPtr pes(new VtMCPESeriesMap);
  (*pes)[OMKey(1, 1, 3)].push_back(VtMCPE(VtParticleID{17, 4}, 12.5, 2));
  (*pes)[OMKey(1, 1, 3)].push_back(VtMCPE(13.0, 1));
  VtMCPulseSeriesMapPtr pulses(new VtMCPulseSeriesMap);
  (*pulses)[OMKey(1, 1, 3)].push_back(VtMCPulse(12.75, 1.5f, VtMCPulse::PE));
  VtPhotonSeriesMapPtr photons(new VtPhotonSeriesMap);
  (*photons)[ModuleKey(1, 1)].push_back(SomePhoton());
  VtCompressedPhotonSeriesMapPtr compressed(new VtCompressedPhotonSeriesMap);
  (*compressed)[ModuleKey(1, 1)].push_back(VtCompressedPhoton(SomePhoton()));
  VtMCTreePtr tree(new VtMCTree);
  const VtParticle primary = SomeParticle();
  VtMCTreeUtils::AddPrimary(*tree, primary);
  // The second particle is attached under the primary's ID, so the tree holds a parent and a
  // child.
  VtMCTreeUtils::AppendChild(*tree, primary.GetID(), SomeParticle());
  return {omgeo, geometry, subdetectors, calibration, status, pes, pulses, photons, compressed,
          tree};
}

std::vector<VtFramePtr> SampleFrames() {
  const std::vector<VtFrameObjectPtr> objects = SampleFrameObjects();
  std::vector<VtFramePtr> frames;
  // One stop letter per object, ten in all to match SampleFrameObjects. A frame begins whenever
  // the letter changes: objects 0 to 2 share a 'G' frame, 3 is 'C', 4 is 'D', and 5 to 9 share a
  // 'Q' frame.
  const char stops[] = {'G', 'G', 'G', 'C', 'D', 'Q', 'Q', 'Q', 'Q', 'Q'};
  for (size_t i = 0; i < objects.size(); ++i) {
    if (i == 0 || stops[i] != stops[i - 1])
      frames.push_back(boost::make_shared<VtFrame>(VtFrame::Stream(stops[i])));
    // Keys "object0" to "object9" are distinct across all frames.
    frames.back()->Put("object" + std::to_string(i), objects[i]);
  }
  // A Physics frame with no objects ends the list, making five frames in all.
  frames.push_back(boost::make_shared<VtFrame>(VtFrame::Physics));
  return frames;
}

std::string FrameBytes(const std::vector<VtFramePtr>& frames) {
  std::ostringstream out;
  // Frames are saved back to back into one stream, as a file holds them.
  for (const VtFramePtr& frame : frames) frame->save(out);
  return out.str();
}

}  // namespace

// The threshold sits one level past VT_LOG_FATAL, above the fatal level itself.
void Quiet() { SetKerrowLogThreshold(VT_LOG_FATAL + 1); }

bool FrameFromBytes(const uint8_t* data, size_t size) {
  std::istringstream in(Text(data, size));
  // Gives the in-memory stream a name and a start position, since error messages report the frame
  // index and byte offset within a named file.
  Vt::quarnel::ResetStreamPosition(in, "input.vt");
  return ReadFrames(in);
}

bool FrameFileFromBytes(const uint8_t* data, size_t size) {
  // Without a first byte there is no choice of compression, so an empty input is a plain failure.
  if (size == 0) return false;
  // For example data[0] = 5 gives 5 % 4 = 1, the file input.vt.gz, holding bytes 1 to size-1.
  const std::string path = Scratch().File(kExtensions[data[0] % kCompressions]);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data) + 1, size - 1);
    // A write failure is a problem of the harness, not of the input, so it throws instead of
    // returning false; the closing brace closes the file before it is opened for reading.
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
  }
  boost::iostreams::filtering_istream in;
  try {
    Vt::quarnel::open(in, path);
  } catch (const std::exception&) {
    // Failing to open the written file counts as an input error, not a crash.
    return false;
  }
  return ReadFrames(in);
}

bool ReadClass(const std::vector<ClassCase>& cases, bool xml, const uint8_t* data, size_t size) {
  if (size == 0) return false;
  // cases must not be empty, or the modulo divides by zero. With the 35 framework cases, data[0] =
  // 40 selects case 5.
  const ClassCase& c = cases[data[0] % cases.size()];
  try {
    (xml ? c.read_xml : c.read_binary)(Text(data + 1, size - 1));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

const std::vector<ClassCase>& FrameworkClasses() {
  static const std::vector<ClassCase> cases = [] {
    std::vector<ClassCase> c = {
        Case("OMKey", OMKey(1, 2, 3)),
        Case("ModuleKey", ModuleKey(4, 5)),
        Case("VtPosition", VtPosition(1.0, -2.0, 3.5)),
        Case("VtDirection", VtDirection(0.5, 1.5)),
        Case("VtOrientation", VtOrientation()),
        Case("VtOMGeo", VtOMGeo(VtPosition(0, 0, 1), VtOrientation(), 0.0044)),
        Case("VtModuleGeo", VtModuleGeo(VtPosition(0, 0, 1), VtOrientation(), 0.1651)),
        Case("VtDOMCalibration", SomeCalibration()),
        Case("VtDOMStatus", SomeStatus()),
        Case("VtParticleID", VtParticleID{17, 4}),
        Case("VtMCPE", VtMCPE(VtParticleID{17, 4}, 12.5, 2)),
        Case("VtMCPulse", VtMCPulse(12.75, 1.5f, VtMCPulse::PE)),
        Case("VtPhoton", SomePhoton()),
        Case("VtCompressedPhoton", VtCompressedPhoton(SomePhoton())),
        Case("VtParticle", SomeParticle()),
    };
    // Every frame object by value, and as a frame holds it: behind a pointer
    // to its base, its class named by the input.
    const std::vector<VtFrameObjectPtr> objects = SampleFrameObjects();
    // Each cast must match the type at that index in SampleFrameObjects; a mismatch gives a null
    // pointer that is then dereferenced.
    c.push_back(Case("VtOMGeoMap", *boost::dynamic_pointer_cast<VtOMGeoMap>(objects[0])));
    c.push_back(Case("VtModuleGeoMap", *boost::dynamic_pointer_cast<VtModuleGeoMap>(objects[1])));
    c.push_back(Case("VtMapModuleKeyString",
                     *boost::dynamic_pointer_cast<VtMapModuleKeyString>(objects[2])));
    c.push_back(Case("VtCalibration", *boost::dynamic_pointer_cast<VtCalibration>(objects[3])));
    c.push_back(Case("VtDetectorStatus", *boost::dynamic_pointer_cast<VtDetectorStatus>(objects[4])));
    c.push_back(Case("VtMCPESeriesMap", *boost::dynamic_pointer_cast<VtMCPESeriesMap>(objects[5])));
    c.push_back(Case("VtMCPulseSeriesMap", *boost::dynamic_pointer_cast<VtMCPulseSeriesMap>(objects[6])));
    c.push_back(Case("VtPhotonSeriesMap", *boost::dynamic_pointer_cast<VtPhotonSeriesMap>(objects[7])));
    c.push_back(Case("VtCompressedPhotonSeriesMap",
                     *boost::dynamic_pointer_cast<VtCompressedPhotonSeriesMap>(objects[8])));
    c.push_back(Case("VtMCTree", *boost::dynamic_pointer_cast<VtMCTree>(objects[9])));
    // With 15 fixed cases plus 10 maps, c has 25 entries and first is 15, the first map; the loop
    // then adds "VtFrameObjectPtr-VtOMGeoMap" and the rest.
    const size_t first = c.size() - objects.size();
    for (size_t i = 0; i < objects.size(); ++i) {
      const std::string name = "VtFrameObjectPtr-" + c[first + i].name;
      // Here T is VtFrameObjectPtr, so a read goes through the base pointer and the archive takes
      // the class from the input.
      c.push_back(Case(name, objects[i]));
    }
    return c;
  }();
  return cases;
}

bool FrameworkClassFromBinary(const uint8_t* data, size_t size) {
  return ReadClass(FrameworkClasses(), false, data, size);
}

bool FrameworkClassFromXml(const uint8_t* data, size_t size) {
  return ReadClass(FrameworkClasses(), true, data, size);
}

std::vector<Seed> ClassSeeds(const std::vector<ClassCase>& cases, const std::string& binary_harness,
                             const std::string& xml_harness) {
  std::vector<Seed> seeds;
  for (size_t i = 0; i < cases.size(); ++i) {
    // The selector byte is the index itself, so ReadClass's data[0] % size maps seed i back to
    // case i while there are fewer than 256 cases.
    const std::string selector(1, static_cast<char>(i));
    seeds.push_back(Seed{binary_harness, cases[i].name, selector + cases[i].binary});
    seeds.push_back(Seed{xml_harness, cases[i].name, selector + cases[i].xml});
  }
  return seeds;
}

std::vector<Seed> FrameworkSeeds() {
  // These harness names, like "frame" and "frame_file" below, must be keys of the harness map the
  // seeds are run against; ExpectSeedsRead asserts this.
  std::vector<Seed> seeds = ClassSeeds(FrameworkClasses(), "binary", "xml");
  const std::vector<VtFramePtr> frames = SampleFrames();
  seeds.push_back(Seed{"frame", "frames", FrameBytes(frames)});
  for (size_t i = 0; i < frames.size(); ++i)
    seeds.push_back(Seed{"frame", "frame" + std::to_string(i), FrameBytes({frames[i]})});
  for (size_t c = 0; c < kCompressions; ++c) {
    // Written by the framework's own writer, as a user's file would be.
    const std::string path = Scratch().File(kExtensions[c]);
    {
      // The stream's destructor at the closing brace finishes the compression and closes the file;
      // reading the path inside this scope would see an unfinished file.
      boost::iostreams::filtering_ostream out;
      Vt::quarnel::open(out, path);
      for (const VtFramePtr& frame : frames) frame->save(out);
    }
    seeds.push_back(Seed{"frame_file", std::string("frames") + kExtensions[c],
                         std::string(1, static_cast<char>(c)) + ReadFile(path)});
  }
  return seeds;
}

void WriteSeeds(const std::vector<Seed>& seeds, const std::string& dir) {
  // mkdir results are ignored, so existing directories are accepted; a directory that cannot be
  // made shows up as the throw below.
  mkdir(dir.c_str(), 0777);
  for (const Seed& seed : seeds) {
    const std::string folder = dir + "/" + seed.harness;
    mkdir(folder.c_str(), 0777);
    // Existing seeds with the same name are overwritten.
    std::ofstream out(folder + "/" + seed.name, std::ios::binary | std::ios::trunc);
    out.write(seed.bytes.data(), seed.bytes.size());
    if (!out.flush()) throw std::runtime_error("cannot write the seed " + folder + "/" + seed.name);
  }
}

}  // namespace fuzz
}  // namespace kerrow
