"""The example steering script runs end to end and its file reads back."""

import os
import subprocess
import sys

import pytest

import kerrow
import velmor  # noqa: F401

EXAMPLES = os.path.join(os.path.dirname(__file__), "..", "..", "examples")
EXAMPLE = os.path.join(EXAMPLES, "electronics_chain.py")


def test_electronics_chain_prints_each_frame_and_writes_them(tmp_path):
    output = tmp_path / "chain.vt.zst"
    result = subprocess.run([sys.executable, EXAMPLE, "--output", str(output), "--frames", "2"],
                            capture_output=True, text=True, check=True)
    lines = result.stdout.splitlines()
    assert lines[0].startswith("frame 1: ") and lines[1].startswith("frame 2: ")
    assert "module waveforms" in lines[0]
    assert lines[-1] == "wrote 2 frames to %s" % output

    frames = []
    tray = kerrow.VtTray()
    tray.AddModule("VtReader", "reader", Filename=str(output))
    tray.AddModule(lambda frame: frames.append(frame), "keep")
    tray.Execute()
    assert len(frames) == 2
    for frame, line in zip(frames, lines):
        for key in ("MCPESeriesMap", "MCPulseSeriesMap", "VeskPMTWaveforms", "VeskToTRecords",
                    "VeskModuleWaveforms"):
            assert key in frame
        pes = sum(len(series) for series in frame["MCPESeriesMap"].values())
        assert line.startswith("frame %d: %d photoelectrons, %d pulses" % (
            frames.index(frame) + 1, pes, pes))
        assert list(frame["VeskModuleWaveforms"].keys()) == [kerrow.ModuleKey(1, 1)]


@pytest.mark.parametrize("option, value, error", [
    ("--frames", "-1", "--frames must not be negative"),
    ("--seed", "-5", "--seed must be from 0 to 4294967295"),
    ("--seed", str(2 ** 40), "--seed must be from 0 to 4294967295"),
    ("--output", "", "--output must name a file"),
    ("--output", "no/such/out.vt", "--output: there is no folder 'no/such'"),
    ("--output", ".", "--output: '.' is a folder"),
])
def test_options_that_cannot_work_stop_it_before_the_run(tmp_path, option, value, error):
    # Bounded: a run of -1 frames would not end.
    result = subprocess.run([sys.executable, EXAMPLE, option, value], cwd=tmp_path,
                            capture_output=True, text=True, timeout=30)
    assert result.returncode == 2 and result.stdout == ""
    assert result.stderr.splitlines()[-1] == "electronics_chain.py: error: " + error
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("output, error", [
    ("", "--output must name a file"),
    ("no/such/detector.vt.zst", "--output: there is no folder 'no/such'"),
    (".", "--output: '.' is a folder"),
])
def test_the_detector_script_refuses_an_output_it_cannot_write(tmp_path, output, error):
    result = subprocess.run([sys.executable, os.path.join(EXAMPLES, "detector.py"),
                             "--output", output], cwd=tmp_path, capture_output=True, text=True)
    assert (result.returncode, result.stdout) == (2, "")
    assert result.stderr.splitlines()[-1] == "detector.py: error: " + error
    assert os.listdir(tmp_path) == []
