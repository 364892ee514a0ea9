# The event proxy's concurrency tests need the event family in the concurrency program.
vantrel_concurrency_families(event_common)
# Its other tests of deliveries on the fake host's threads: under the host's unusual behaviours (each in a
# child process), and the subscriptions' own behaviour.
vantrel_concurrency_suites(xidl/event_hosts_test.cpp EventProxyHosts)
vantrel_concurrency_suites(xidl/event_manager_test.cpp EventSubscription)
