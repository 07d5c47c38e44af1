"""Frame files crafted against the reader (right checksums, payloads whose
class information Boost would act on unchecked) stop a job with a clear error
naming the file, the frame and the object, through both modules that read
frame files: never with a signal."""

import os
import subprocess
import sys

import pytest

CRAFTED = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                       "..", "..", "..", "kerrow", "tests", "fuzz", "regressions", "frame")

READERS = {
    "VtReader": 'tray.AddModule("VtReader", "reader", Filename=path)',
    "PhotonCreator prefix": 'tray.AddModule("PhotonCreator", "source", Prefix=path)',
}

SCRIPT = """
import sys
import kerrow
import velmor
path = sys.argv[1]
tray = kerrow.VtTray()
{add}
tray.Execute()
"""


@pytest.mark.parametrize("reader", sorted(READERS))
@pytest.mark.parametrize("name", sorted(os.listdir(CRAFTED)))
def test_crafted_file_stops_the_job_with_an_error_naming_it(reader, name):
    path = os.path.normpath(os.path.join(CRAFTED, name))
    job = subprocess.run([sys.executable, "-c", SCRIPT.format(add=READERS[reader]), path],
                         capture_output=True, text=True, timeout=120)
    # An exception ends Python with 1; a signal would give a negative code.
    assert job.returncode == 1, job.stderr
    last = job.stderr.strip().splitlines()[-1]
    assert last.startswith("RuntimeError: Cannot read frame index 0 at byte offset 0 of "
                           f"'{path}': object 'PEs' (VtMCPESeriesMap) cannot be deserialised: "), last
