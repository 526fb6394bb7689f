# A small numpy synthesiser that makes Chidon's sound effects and music loops.
# Everything is seeded, so the same code always renders the same samples.
