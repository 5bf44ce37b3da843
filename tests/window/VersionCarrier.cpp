// A small program that carries the version data as the real program does, for tests that copy it
// with its version section removed or spoilt.

int main() {
    return 0;
}
