// Sanitizer defaults for every test program: an allocation the system
// refuses must come back as a null pointer (the library's own failure path
// is what the tests check), not abort inside the sanitizer.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
