// A shared library without the module exports, for the loader's error path.
extern "C" int kestrel_host_test_not_a_module() { return 0; }
