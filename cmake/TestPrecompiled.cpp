// Builds the test frameworks' precompiled header that every test program reuses
// (kv_add_test); it is never run.
int main() {
    return 0;
}
