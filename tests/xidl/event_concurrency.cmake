# The event proxy's concurrency tests need the event family in the concurrency program.
vantrel_concurrency_families(event_common)
