"""Functions of the photon-propagation library, as modules take them:

    kerrow.raylux.VtRayluxConstant(0.5)
    kerrow.raylux.VtRayluxPolynomial([c0, c1, c2])
    kerrow.raylux.VtRayluxTable(xs, ys)          # linear interpolation
    kerrow.raylux.VtRayluxOpenCLOnly(f)          # no native evaluation
"""

from ._kerrow import (  # noqa: F401
    VtRayluxFunction,
    VtRayluxConstant,
    VtRayluxPolynomial,
    VtRayluxTable,
    VtRayluxOpenCLOnly,
)
