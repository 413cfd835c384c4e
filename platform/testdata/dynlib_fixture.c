/* A tiny loadable library for the dynamic-library tests. */
int fixture_answer(void) { return 42; }
