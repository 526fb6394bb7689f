"""The game's page in the browser (filled in below)."""
TESTS = []
