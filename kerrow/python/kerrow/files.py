"""Frame files without a tray:

    for frame in kerrow.frames("out.vt.gz"):
        print(frame.Stop, frame.keys())

python3 -m kerrow.dump shows what a file holds, even without its projects.
"""

from ._kerrow import VtFrameFile


def frames(path):
    """An iterator over the frames of the frame file path (.gz, .bz2, .zst or
    plain; a str, bytes or path-like object, as open() takes), with the errors
    of VtReader.  As in a tray, each frame also holds, as foreign objects,
    those of the latest frames of the other stops (Geometry, Calibration,
    ...).  The classes of the objects must be loaded (import velmor) before
    the frames are read."""
    return VtFrameFile(path)
