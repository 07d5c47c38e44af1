"""Frame files without a tray:

    for frame in kerrow.frames("out.vt.gz"):
        print(frame.Stop, frame.keys())

python3 -m kerrow.dump shows what a file holds, even without its projects.
"""

import os

from ._kerrow import VtFrameFile


def frames(path):
    """An iterator over the frames of the frame file path (.gz, .bz2, .zst or
    plain), with the errors of VtReader.  As in a tray, each frame also holds,
    as foreign objects, those of the latest frames of the other stops
    (Geometry, Calibration, ...).  The classes of the objects must be loaded
    (import velmor) before the frames are read."""
    path = os.fspath(path)
    # The system would open the file named by the text before the NUL.
    if "\0" in path:
        raise ValueError("The frame file name %r holds a NUL character, which no file name "
                         "can hold." % path)
    return VtFrameFile(path)
