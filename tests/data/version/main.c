/* The smallest program a test needs to carry resources or a version section. */
int main(void) { return 0; }
