"""Arrays and paths from outside as Python hands them over: bool arrays of
any bytes, one-byte dtypes that are not NumPy's canonical uint8 object, NUL
in a name, and refusals that name the Python parameter."""

import os
import subprocess
import sys

import numpy as np
import pytest

import quorvane
from conftest import PHOTOS, random_image, write_ppm


def as_bool(values):
    """Bytes viewed as bool: NumPy takes any nonzero byte as True."""
    return np.asarray(values, np.uint8).view(bool)


@pytest.mark.parametrize("predicted,truth", [
    (np.full((2, 2), 2, np.uint8), np.full((2, 2), 2, np.uint8)),
    (np.full((2, 2), 255, np.uint8), np.zeros((2, 2), np.uint8)),
    (np.array([[0, 2], [7, 0]], np.uint8), np.array([[128, 1], [0, 0]], np.uint8)),
    # A strided view, copied into rows on the way: its bytes stay what they are.
    (np.arange(24, dtype=np.uint8).reshape(4, 6)[:, ::2] % 3,
     np.arange(12, dtype=np.uint8).reshape(4, 3) % 2 * 9),
])
def test_bool_arrays_count_every_nonzero_byte_as_true(predicted, truth):
    got = quorvane.scores(as_bool(predicted), as_bool(truth))
    expected = quorvane.scores(predicted != 0, truth != 0)
    assert got == expected
    assert got["tp"] + got["fp"] + got["fn"] + got["tn"] == predicted.size


# Each equal to uint8 and not NumPy's one uint8 object.
ONE_BYTE = [
    np.dtype(np.uint8).newbyteorder(">"),
    np.dtype(np.uint8).newbyteorder("S"),
    np.dtype(np.uint8, metadata={"source": "camera"}),
]


@pytest.mark.parametrize("dtype", ONE_BYTE, ids=["big-endian", "swapped", "metadata"])
def test_every_one_byte_unsigned_dtype_is_read_as_uint8(dtype):
    image = random_image(24, 32)
    other = image.view(dtype)
    assert other.dtype is not np.dtype(np.uint8)
    assert np.array_equal(quorvane.run("hsv", other), quorvane.run("hsv", image))
    assert np.array_equal(quorvane.mask("edge", other), quorvane.mask("edge", image))
    assert np.array_equal(quorvane.Rule("crcb")(other[:, ::2]), quorvane.Rule("crcb")(image[:, ::2]))
    assert quorvane.head(other, min_radius=5, max_radius=8) == \
        quorvane.head(image, min_radius=5, max_radius=8)
    truth = np.zeros((24, 32), bool)
    truth[:12] = True
    marked = np.dtype(bool, metadata={"source": "labels"})
    assert quorvane.scores(truth.view(marked), truth) == quorvane.scores(truth, truth)


@pytest.mark.parametrize("dtype", [np.int8, np.uint16, np.dtype(">u2"), np.dtype("S1")], ids=str)
def test_other_dtypes_are_still_refused(dtype):
    with pytest.raises(TypeError, match="uint8"):
        quorvane.run("hsv", np.zeros((4, 4, 3), dtype))


def test_a_nul_in_a_path_is_refused_before_any_file_is_read(tmp_path):
    # a.bmp exists: a name cut at its NUL would read it.
    write_ppm(tmp_path / "a.ppm", random_image(4, 4))
    os.link(PHOTOS[0], tmp_path / "a.bmp")
    (tmp_path / "a.json").write_text("{}")
    calls = [
        lambda: quorvane.read(f"{tmp_path}/a.bmp\0.ppm"),
        lambda: quorvane.read(os.fsencode(f"{tmp_path}/a.ppm\0"), fit=(4, 4)),
        lambda: quorvane.load_preset(f"{tmp_path}/a.json\0.bmp"),
    ]
    for call in calls:
        with pytest.raises(ValueError, match="NUL"):
            call()
    # The module under the package refuses it too.
    from quorvane import _quorvane

    with pytest.raises(ValueError, match="NUL"):
        _quorvane.read(os.fsencode(f"{tmp_path}/a.bmp\0.ppm"), None)


IMAGE = random_image(40, 40)


@pytest.mark.parametrize("call,words", [
    (lambda: quorvane.head(IMAGE, min_radius=30, max_radius=20),
     "min_radius 30 is above max_radius 20"),
    (lambda: quorvane.head(IMAGE, min_radius=-1, max_radius=20), "min_radius has -1"),
    (lambda: quorvane.head(IMAGE, min_radius=0, max_radius=0), "max_radius has 0"),
    (lambda: quorvane.Tracker(min_radius=9, max_radius=3), "min_radius 9 is above max_radius 3"),
    (lambda: quorvane.heads(IMAGE, top=0), "top is 0"),
    (lambda: quorvane.heads(IMAGE, top=101), "top is 101"),
    (lambda: quorvane.head(IMAGE, min_score=float("nan")), "min_score"),
    (lambda: quorvane.head(IMAGE, min_score=float("inf")), "min_score"),
    (lambda: quorvane.Tracker(**{"min_score=1": 2}), "min_score=1"),
    (lambda: quorvane.head(IMAGE, score="face", face_weight=-5), "face_weight = -5"),
    (lambda: quorvane.head(IMAGE, score="face", nose=1), "numbers are min_score, min_head"),
])
def test_refusals_name_the_python_parameter_not_a_command_line_option(call, words):
    with pytest.raises(ValueError, match=words) as raised:
        call()
    assert "--" not in str(raised.value)


OUT_OF_MEMORY = """
import resource, sys
import numpy as np
import quorvane
image = np.zeros((8192, 8192, 3), np.uint8)
with open("/proc/self/status") as status:
    size = next(int(line.split()[1]) for line in status if line.startswith("VmSize:")) * 1024
# Room for the call's small allocations, not for the working image (256 MB).
resource.setrlimit(resource.RLIMIT_AS, (size + (96 << 20), resource.RLIM_INFINITY))
try:
    quorvane.run("edge", image)
except MemoryError as error:
    print(error)
"""


@pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", ""),
                    reason="AddressSanitizer reserves more address space than any limit")
def test_running_out_of_memory_says_so_in_our_words():
    done = subprocess.run([sys.executable, "-c", OUT_OF_MEMORY], capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "Out of memory\n"
