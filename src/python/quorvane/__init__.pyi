import os
from typing import Any, NamedTuple, Optional, Sequence, Union

import numpy as np
import numpy.typing as npt

__version__: str

Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]
Image = npt.NDArray[np.uint8]
Mask = npt.NDArray[np.bool_]
Bounds = dict[str, Union[float, Sequence[float]]]

class Head(NamedTuple):
    x: int
    y: int
    radius: int
    score: int

def rules() -> dict[str, dict[str, Any]]: ...
def head_scores() -> dict[str, dict[str, Any]]: ...

class Rule:
    name: str
    def __init__(self, rule: str, **bounds: Union[float, Sequence[float]]) -> None: ...
    @classmethod
    def from_preset(cls, path: Path, rule: str) -> "Rule": ...
    def __call__(self, image: Image) -> Image: ...
    def mask(self, image: Image) -> Mask: ...
    @property
    def bounds(self) -> dict[str, Any]: ...

def run(rule: str, image: Image, bounds: Optional[Bounds] = ...) -> Image: ...
def mask(rule: str, image: Image, bounds: Optional[Bounds] = ...) -> Mask: ...
def explain(
    rule: str, rgb: tuple[int, int, int], bounds: Optional[Bounds] = ...
) -> dict[str, Any]: ...
def scores(predicted_mask: Mask, truth_mask: Mask) -> dict[str, Union[int, float]]: ...
def head(
    image: Image,
    min_radius: int = ...,
    max_radius: int = ...,
    scale: Union[float, str] = ...,
    score: str = ...,
    **numbers: float,
) -> Optional[Head]: ...
def heads(
    image: Image,
    min_radius: int = ...,
    max_radius: int = ...,
    scale: Union[float, str] = ...,
    score: str = ...,
    top: int = ...,
    **numbers: float,
) -> list[Head]: ...

class Tracker:
    def __init__(
        self,
        min_radius: int = ...,
        max_radius: int = ...,
        scale: Union[float, str] = ...,
        score: str = ...,
        **numbers: float,
    ) -> None: ...
    def __call__(self, frame: Image) -> Optional[Head]: ...

def read(path: Path, fit: Optional[tuple[int, int]] = ...) -> Image: ...
def load_preset(path: Path) -> dict[str, Any]: ...
def fit(
    rule: str,
    images: Sequence[Union[Image, Path]],
    masks: Sequence[Union[npt.NDArray[Any], Path]],
    objective: str = ...,
    space: str = ...,
    levels: int = ...,
) -> dict[str, Any]: ...
def curve(
    rule: Union[str, Rule],
    images: Sequence[Union[Image, Path]],
    masks: Sequence[Union[npt.NDArray[Any], Path]],
    points: int = ...,
) -> Any: ...
