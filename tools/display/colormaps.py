#!/usr/bin/python3
"""Writes display/ColormapTables.cpp from matplotlib's colour tables.

Run with Debian's /usr/bin/python3 (python3-matplotlib) from the repository
root; the tables are committed, so the build needs no matplotlib.
"""
import numpy as np
from matplotlib import colormaps

out = ["// The colour tables of the display, 256 entries of red, green, blue each.\n"
       "// heat, cool, viridis and magma are matplotlib's \"hot\", \"cool\", \"viridis\"\n"
       "// and \"magma\" (public-domain data; viridis and magma by Nathaniel J. Smith,\n"
       "// Stefan van der Walt and Eric Firing, CC0), sampled at 256 points and\n"
       "// rounded to bytes by tools/display/colormaps.py.\n"
       "#include \"display/Colormaps.h\"\n\nnamespace display {\n"]
for name, mpl in (("kHeat", "hot"), ("kCool", "cool"), ("kViridis", "viridis"), ("kMagma", "magma")):
    rgba = colormaps[mpl](np.linspace(0, 1, 256))
    b = np.round(rgba[:, :3] * 255).astype(int)
    out.append("const Rgb %s[256] = {\n" % name)
    for i in range(0, 256, 4):
        out.append("    " + " ".join("{%d, %d, %d}," % tuple(b[j]) for j in range(i, i + 4)) + "\n")
    out.append("};\n\n")
out.append("} // namespace display\n")
open("display/ColormapTables.cpp", "w").write("".join(out))
