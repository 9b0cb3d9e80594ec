import os
from typing import Any, Optional, Sequence, Union

import pandas

Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]

def batch(
    command: str,
    inputs: Union[Path, Sequence[Path]],
    params: Optional[Path] = ...,
    client: Optional[Any] = ...,
    out: Optional[Path] = ...,
    truth: Optional[Path] = ...,
    truth_skin: Optional[str] = ...,
    format: Optional[str] = ...,
    group: Optional[int] = ...,
) -> pandas.DataFrame: ...

def fit(
    rule: str,
    inputs: Union[Path, Sequence[Path]],
    truth: Path,
    out: Path,
    objective: str = ...,
    space: str = ...,
    levels: int = ...,
    truth_skin: Optional[str] = ...,
    client: Optional[Any] = ...,
    group: Optional[int] = ...,
) -> dict[str, Any]: ...
