"""The attacks behind `make reliability`, one module per family; common holds what they share.
Importing a family registers its attacks, in the order the report lists them."""

from . import peers, signals, store, bus, inputs, registration, windows  # noqa: F401
