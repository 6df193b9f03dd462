// The program the tests' shared precompiled header is made with: a header built for a program
// matches the test programs' code model.
int main() {
    return 0;
}
