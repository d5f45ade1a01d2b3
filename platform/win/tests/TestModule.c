/* A library the module tests load, search and unload; it links nothing of ours. */
__attribute__((visibility("default"))) int win_test_answer(void) { return 42; }
