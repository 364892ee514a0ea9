# The plan objects' concurrency test needs their hand-written unit in the concurrency program.
vantrel_concurrency_families(plan_objects)
