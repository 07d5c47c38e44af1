#!/usr/bin/env python3
"""Runs the electronics chain on a few events of one optical module.

A small driving module makes DAQ frames of photoelectrons on the 24 PMTs of
one module.  The chain turns them into pulses, PMT waveforms,
time-over-threshold records and one summed module waveform, writes the frames
to a file, and prints what each frame holds.

    PYTHONPATH=build/lib python3 velmor/examples/electronics_chain.py --output out.vt.gz
"""

import argparse
import random

import kerrow
from kerrow import VtFrame, VtTray, OMKey
import velmor  # noqa: F401  loads libvelmor and its classes

from options import check_file_to_write, check_range

MODULE = (1, 1)   # string and OM number of the module
PMTS = 24


class PhotoelectronSource(kerrow.VtModule):
    """Emits "Frames" DAQ frames with photoelectrons under "MCPESeriesMap":
    on each PMT, a few photoelectrons spread over 100 ns after 1000 ns."""

    def __init__(self, context):
        kerrow.VtModule.__init__(self, context)
        self.AddParameter("Frames", "How many DAQ frames to make", 3)
        self.AddParameter("Seed", "Seed of the photoelectron times", 1)
        self.AddOutBox("OutBox")

    def Configure(self):
        self.frames = self.GetParameter("Frames")
        self.random = random.Random(self.GetParameter("Seed"))
        self.made = 0

    def Process(self):
        if self.made == self.frames:
            self.RequestSuspension()
            return
        self.made += 1
        pes = kerrow.VtMCPESeriesMap()
        for pmt in range(PMTS):
            times = sorted(1000.0 + 100.0 * self.random.random()
                           for _ in range(self.random.randint(0, 6)))
            pes[OMKey(MODULE[0], MODULE[1], pmt)] = [kerrow.VtMCPE(time=t, npe=1) for t in times]
        frame = VtFrame(VtFrame.DAQ)
        frame.Put("MCPESeriesMap", pes)
        self.PushFrame(frame)


def count(series_map):
    return sum(len(series) for series in series_map.values())


def summarise(frame):
    """Prints what the chain made in one frame."""
    summary = [("photoelectrons", "MCPESeriesMap"), ("pulses", "MCPulseSeriesMap"),
               ("waveforms", "VeskPMTWaveforms"), ("records", "VeskToTRecords"),
               ("module waveforms", "VeskModuleWaveforms")]
    parts = []
    for label, key in summary:
        parts.append("%d %s" % (count(frame[key]) if key in frame else 0, label))
    summarise.frames += 1
    print("frame %d: %s" % (summarise.frames, ", ".join(parts)))


summarise.frames = 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", default="electronics_chain.vt.gz",
                        help="frame file to write (default: %(default)s)")
    parser.add_argument("--frames", type=int, default=3, help="DAQ frames to make")
    parser.add_argument("--seed", type=int, default=1, help="seed of the random services")
    args = parser.parse_args()
    if args.frames < 0:
        parser.error("--frames must not be negative")
    check_range(parser, "--seed", args.seed)
    check_file_to_write(parser, "--output", args.output)

    tray = VtTray()
    tray.context["VtRandomService"] = kerrow.VtMT19937RandomService(seed=args.seed)
    tray.AddModule(PhotoelectronSource, "source", Frames=args.frames, Seed=args.seed)
    tray.AddModule("VeskPMTSimulator", "pmt")
    tray.AddModule("VeskFrontEndSimulator", "frontend")
    tray.AddModule("VeskDiscriminatorSimulator", "discriminator",
                   Thresholds=[0.5e-12, 1.0e-12, 2.0e-12, 4.0e-12])
    tray.AddModule("VeskWaveformAdder", "adder")
    tray.AddModule(summarise, "summary", Streams=[VtFrame.DAQ])
    tray.AddModule("VtWriter", "writer", Filename=args.output)
    tray.Execute()
    print("wrote %d frames to %s" % (summarise.frames, args.output))


if __name__ == "__main__":
    main()
