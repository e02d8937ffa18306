"""Writer of sample camera SD cards for Velorina Player's tests, benchmarks and demo.

The entry point is tools/make-sample-card; see docs/TOOLS.md.
"""
