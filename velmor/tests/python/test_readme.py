"""Every Python block of README.md runs as written, each in a directory of its
own: the README cannot drift from the code.  A block that needs a file says
so in a comment naming the command that makes it,

    #   PYTHONPATH=build/lib python3 velmor/examples/detector.py --output detector.vt.zst

and that command runs first, in the same directory.  Every command of the sh
blocks runs as written too, from the top of the repository and without the
caller's PYTHONPATH, except those of scripts/, which set up and build.  The
table of log units names the unit that each module logs under, and the table
of Python classes every field of each class it names."""

import math
import os
import re
import subprocess
import sys

import pytest

import kerrow
from kerrow import OMKey, VtFrame
from kerrow.testing import ModuleHarness, capture_log
import velmor  # noqa: F401  registers the modules that the table of log units names

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
README = os.path.join(ROOT, "README.md")
BUILD = os.path.dirname(os.path.dirname(os.path.dirname(kerrow.__file__)))  # of build/lib/kerrow
COMMAND = re.compile(r"^#\s+PYTHONPATH=build/lib python3 (velmor/examples/\S+\.py)((?: \S+)*)\s*$")


def readme_text():
    with open(README) as readme:
        return readme.read()


def user_environment():
    """What a user sets: PYTHONPATH=build/lib, the build that this run tests."""
    return dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(kerrow.__file__)))


def python_blocks():
    text = readme_text()
    blocks = []
    for match in re.finditer(r"^```python\n(.*?)^```$", text, re.S | re.M):
        line = text.count("\n", 0, match.start()) + 1
        blocks.append(pytest.param(match.group(1), id="line %d" % line))
    return blocks


def commands(block):
    """The example commands that a block names in its comments."""
    found = []
    for line in block.splitlines():
        match = COMMAND.match(line.strip())
        if match:
            found.append([os.path.join(ROOT, match.group(1))] + match.group(2).split())
    return found


def sh_blocks():
    """The commands of each sh block, but those of scripts/."""
    text = readme_text()
    blocks = []
    for match in re.finditer(r"^```sh\n(.*?)^```$", text, re.S | re.M):
        lines = [line for line in match.group(1).splitlines()
                 if line.strip() and not line.startswith("scripts/")]
        if lines:
            line = text.count("\n", 0, match.start()) + 1
            blocks.append(pytest.param(lines, id="line %d" % line))
    return blocks


def test_the_readme_has_python_and_sh_blocks():
    # Guards the patterns: a README without a match would leave nothing to run.
    assert python_blocks() and sh_blocks()


@pytest.mark.parametrize("block", python_blocks())
def test_readme_block_runs_as_written(tmp_path, block):
    environment = user_environment()
    for command in commands(block):
        made = subprocess.run([sys.executable] + command, cwd=tmp_path, env=environment,
                              capture_output=True, text=True)
        assert made.returncode == 0, made.stderr
    (tmp_path / "block.py").write_text(block)
    result = subprocess.run([sys.executable, "block.py"], cwd=tmp_path, env=environment,
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr


@pytest.fixture
def top(tmp_path):
    """A throw-away top of the repository: its folders linked, build/ the one
    that this run tests.  A command runs from it as from the top, but the files
    that it writes there land in the throw-away folder: none is left in the
    repository, and none of the same name there, a user's own, is overwritten."""
    for entry in os.scandir(ROOT):
        if entry.is_dir() and entry.name != "build":
            os.symlink(entry.path, tmp_path / entry.name)
    os.symlink(BUILD, tmp_path / "build")
    return tmp_path


@pytest.mark.parametrize("commands", sh_blocks())
def test_readme_commands_run_as_written_from_the_top(top, commands):
    environment = {name: value for name, value in os.environ.items() if name != "PYTHONPATH"}
    # Their python3 is the one that runs this test (Debian's, as the README says).
    environment["PATH"] = os.path.dirname(sys.executable) + os.pathsep + os.environ["PATH"]
    for command in commands:
        result = subprocess.run(command, shell=True, cwd=top, env=environment,
                                capture_output=True, text=True)
        assert result.returncode == 0, command + "\n" + result.stdout + result.stderr


def pulses(time):
    pulse = kerrow.VtMCPulse()
    pulse.time, pulse.charge = time, 5e6
    frame = VtFrame(VtFrame.DAQ)
    frame.Put("MCPulseSeriesMap", kerrow.VtMCPulseSeriesMap({OMKey(1, 1, 0): [pulse]}))
    return frame


def waveforms():
    (frame,) = ModuleHarness("VeskFrontEndSimulator").push(pulses(100.0))
    return frame


# A way to make each module log: a fatal error at Configure or at a frame.
MAKE_IT_LOG = {
    "VeskPMTSimulator": lambda: ModuleHarness("VeskPMTSimulator").configure(),  # no random service
    "VeskFrontEndSimulator":
        lambda: ModuleHarness("VeskFrontEndSimulator").push(pulses(math.nan)),
    "VeskDiscriminatorSimulator":
        lambda: ModuleHarness("VeskDiscriminatorSimulator").configure(),  # no thresholds
    "VeskWaveformAdder":
        lambda: ModuleHarness("VeskWaveformAdder", Resolution=0.7).push(waveforms()),
    "PhotonCreator": lambda: ModuleHarness(
        "PhotonCreator", PosZenith=[0.0], PosAzimuth=[0.0], DirZenith=[0.0], DirAzimuth=[0.0],
        Wavelength=[400e-9]).process(),  # no prefix, so no geometry
    "VtPhotonToMCHitConverterForVESKs":
        lambda: ModuleHarness("VtPhotonToMCHitConverterForVESKs").configure(),  # no functions
    "VtPhotonToMCPEConverterForKLAV":
        lambda: ModuleHarness("VtPhotonToMCPEConverterForKLAV").configure(),  # no functions
}


def log_units():
    """The README's table of log units: the module names of each row, quoted
    in its second column, with the unit of the row."""
    text = readme_text()
    table = text[text.index("| unit | its messages |"):]
    units = {}
    for row in table.splitlines()[2:]:
        if not row.startswith("|"):
            break
        unit, messages = row.strip("|").split("|")
        units.update((module, unit.strip().strip('"')) for module in re.findall(r"`(\w+)`",
                                                                               messages))
    return units


@pytest.mark.parametrize("module", sorted(MAKE_IT_LOG))
def test_each_module_logs_under_the_unit_that_the_readme_names(module):
    with capture_log() as records, pytest.raises(RuntimeError):
        MAKE_IT_LOG[module]()
    assert {record.unit for record in records} == {log_units().get(module)}


def class_rows():
    """The rows of the README's table of Python classes that name one class
    with fields: the class, its fields and the names that the row quotes."""
    text = readme_text()
    table = text[text.index("| class | made as | fields |"):]
    rows = []
    for row in table.splitlines()[2:]:
        if not row.startswith("|"):
            break
        names = re.findall(r"`(\w+)`", row.split("|")[1])
        if len(names) == 1:
            cls = getattr(velmor, names[0], None) or getattr(kerrow, names[0])
            fields = {name for name, value in vars(cls).items() if isinstance(value, property)}
            if fields:
                rows.append(pytest.param(fields, set(re.findall(r"`(\w+)", row)), id=names[0]))
    return rows


@pytest.mark.parametrize("fields, quoted", class_rows())
def test_the_table_of_python_classes_names_every_field(fields, quoted):
    assert fields <= quoted, sorted(fields - quoted)


def test_velmor_imported_first_fails_as_the_readme_says():
    result = subprocess.run([sys.executable, "-c", "import velmor"], env=user_environment(),
                            capture_output=True, text=True)
    assert result.returncode != 0
    error = result.stderr.strip().splitlines()[-1]
    assert error.startswith("RuntimeError: ") and error in readme_text()
