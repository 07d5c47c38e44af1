"""Every Python block of README.md runs as written, each in a directory of its
own: the README cannot drift from the code.  A block that needs a file says
so in a comment naming the command that makes it,

    #   PYTHONPATH=build/lib python3 velmor/examples/detector.py --output detector.vt.zst

and that command runs first, in the same directory."""

import os
import re
import subprocess
import sys

import pytest

import kerrow

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
README = os.path.join(ROOT, "README.md")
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


def test_the_readme_has_python_blocks():
    # Guards the pattern: a README without a match would leave nothing to run.
    assert python_blocks()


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


def test_velmor_imported_first_fails_as_the_readme_says():
    result = subprocess.run([sys.executable, "-c", "import velmor"], env=user_environment(),
                            capture_output=True, text=True)
    assert result.returncode != 0
    error = result.stderr.strip().splitlines()[-1]
    assert error.startswith("RuntimeError: ") and error in readme_text()
