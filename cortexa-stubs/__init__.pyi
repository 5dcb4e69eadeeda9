"""Type information for the cortexa extension module."""

from collections.abc import Callable, Iterable, Sequence
from os import PathLike
from typing import TypeAlias, TypedDict, final, type_check_only

__all__ = ["LeanMemoryGraph"]
__version__: str

# For annotations only: get_edge returns a plain dict.
@type_check_only
class EdgeFields(TypedDict):
    """The fields of one directed entry, as `get_edge` returns them."""

    created_at: int
    decay_resistance: float
    is_landmark: bool
    last_strengthened: int
    latency_tier: int
    project_id: str
    retrieval_count: int
    salience: float
    useful_count: int
    weight: float

# One row of add_associations: add_association's positional arguments, the
# first four at least. (A list of the same items is taken too.) A TypeAlias
# rather than a `type` statement, which older type checkers cannot read.
_AssociationRow: TypeAlias = (  # noqa: UP040
    tuple[str, str, str, float]
    | tuple[str, str, str, float, int]
    | tuple[str, str, str, float, int, float]
    | tuple[str, str, str, float, int, float, bool]
    | list[str | float | int | bool]
)

@final
class LeanMemoryGraph:
    """An associative memory of concepts: a weighted, directed concept graph."""

    def __new__(cls) -> LeanMemoryGraph: ...
    def node_count(self) -> int: ...
    def edge_count(self) -> int: ...
    def save_to_json(self, path: str | PathLike[str]) -> None: ...
    def to_json_str(self) -> str: ...
    @staticmethod
    def load_from_json(path: str | PathLike[str]) -> LeanMemoryGraph: ...
    def get_graph_data(self) -> dict[str, dict[str, float]]: ...
    def get_graph_data_for_project(self, project_id: str) -> dict[str, dict[str, float]]: ...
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
    def decay_and_prune(self, decay_rate: float) -> int:
        """Decay all edge weights and prune dead edges.

        Landmark edges are immune to decay.
        Salience reduces effective decay rate.
        Returns the number of edges pruned.
        """
    def record_feedback(
        self, concept_a: str, concept_b: str, was_useful: bool, current_time: int
    ) -> None:
        """Record a retrieval feedback event on an edge.

        Increments `retrieval_count`. If `was_useful`, also increments
        `useful_count` and strengthens the edge. If not useful, applies
        a gentle weight penalty.
        """
    def spread_activation(
        self, starting_nodes: Sequence[str], current_project: str, current_time: int
    ) -> dict[str, float]:
        """Spread activation from starting nodes through the graph.

        Energy propagates along edges, weighted by edge weight AND salience.
        Returns a map of activated concepts → energy levels.
        """
    def detect_clusters(self, project_id: str, min_weight: float) -> list[list[str]]:
        """Detect natural concept clusters using connected components.

        Only considers edges above `min_weight` for the given project.
        Returns a list of clusters, each a list of concept names.
        """
    def get_cluster_for_node(self, node: str, project_id: str) -> list[str]:
        """Find all nodes in the same cluster as `node`."""
    def cluster_label(self, cluster: Sequence[str]) -> str:
        """Return the "hub" node of a cluster — highest total edge weight."""
    def get_cluster_density(self, nodes: Sequence[str], project_id: str) -> float:
        """Compute the average edge weight among all pairs in a node set.

        Used by SchemaDetector to assess cluster density / quality.
        """
    def get_concepts_for_insight(
        self, insight_concepts: Sequence[str], project_id: str
    ) -> dict[str, float]:
        """Return all directly connected concepts and their max edge weights.

        Given the concepts belonging to an insight, returns all neighbours
        (excluding the input set) with the strongest link weight to each.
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
    # The first parameter is named `from`, a Python keyword: it can only be
    # passed by position (or through **kwargs), so it is positional-only here.
    def promote_and_strengthen(self, from_: str, /, to: str) -> None: ...
    def strengthen_edge(self, from_: str, /, to: str, current_time: int) -> None: ...
    def remove_association(self, a: str, b: str) -> int:
        """Remove the association between two concepts, in both directions.

        Concepts left without entries are removed, as decay does.
        Returns the number of directed entries removed (0 to 2).
        """
    def remove_concept(self, name: str) -> int:
        """Forget a concept: its own entries and every entry pointing to it.

        Concepts left without entries are removed, as decay does.
        Returns the number of directed entries removed.
        """
    def remove_project(self, project_id: str) -> int:
        """Remove every entry recorded in the project `project_id`.

        Concepts left without entries are removed, as decay does.
        Returns the number of directed entries removed.
        """
    def get_edge(self, a: str, b: str) -> EdgeFields | None:
        """Return the fields of the directed entry a → b as a dict, or None.

        The keys and values are those of the entry in the graph document.
        """
    def neighbours(self, name: str, project_id: str | None = None) -> dict[str, float]:
        """Return the weight of each entry of a concept, by neighbour.

        With `project_id`, only entries of that project or "Global" count.
        """
    @staticmethod
    def from_json_str(text: str | bytes) -> LeanMemoryGraph:
        """Read a graph document from a str or bytes into a new graph.

        It is read as load_from_json reads a file, with the same errors.
        """
    def __copy__(self) -> LeanMemoryGraph:
        """Return an independent copy of the graph."""
    def __deepcopy__(self, memo: object) -> LeanMemoryGraph:
        """Return an independent copy of the graph (it holds no Python objects)."""
    def __reduce__(self) -> tuple[Callable[[bytes], LeanMemoryGraph], tuple[bytes]]:
        """Pickle the graph as its document, read back by from_json_str."""
    def add_associations(
        self,
        rows: Iterable[_AssociationRow],
        current_time: int = 0,
        salience: float = 0.5,
        is_landmark: bool = False,
    ) -> None:
        """Add many associations: add_association(*row) for each row, in order.

        Each row is a tuple or list of add_association's arguments, from
        (concept_a, concept_b, project_id, initial_weight) up to all seven;
        the arguments it leaves out are taken from this call's.
        All rows are converted first: a bad row changes nothing.
        """
    def __contains__(self, key: object, /) -> bool: ...
