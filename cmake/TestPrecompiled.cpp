// Builds the precompiled header that every test program reuses (kv_add_test).
