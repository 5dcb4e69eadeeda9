"""Type information for the cortexa extension module."""

from typing import Final, final

__all__: Final[list[str]]

@final
class LeanMemoryGraph:
    """An associative memory of concepts: a weighted, directed concept graph."""

    def __new__(cls) -> LeanMemoryGraph: ...
    def node_count(self) -> int: ...
    def edge_count(self) -> int: ...
    def save_to_json(self, path: str) -> None: ...
    def to_json_str(self) -> str: ...
    @staticmethod
    def load_from_json(path: str) -> LeanMemoryGraph: ...
    def get_graph_data(self) -> dict[str, dict[str, float]]: ...
    def add_association(
        self,
        concept_a: str,
        concept_b: str,
        project_id: str,
        initial_weight: float,
        current_time: int = 0,
        salience: float = 0.5,
        is_landmark: bool = False,
    ) -> None:
        """Add a bidirectional association between two concepts.

        If the edge already exists, it is strengthened.
        `current_time` is used to set `created_at` on new edges.
        `salience` sets the importance (0.0–1.0, default 0.5).
        `is_landmark` makes the edge immune to decay.
        """
    def _upsert_edge(
        self,
        a: str,
        b: str,
        pid: str,
        weight: float,
        current_time: int,
        salience: float,
        is_landmark: bool,
    ) -> None: ...
