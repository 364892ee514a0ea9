"""The xidl description compiler: reads xidl/*.xidl and writes the generated C++ of the interface families."""
