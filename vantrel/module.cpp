// The shared library's own translation unit. Everything it exports comes from the library code linked into
// it whole; the version script beside this file decides what the host can see.
