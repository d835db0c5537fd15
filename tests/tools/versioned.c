/* A program with a version resource (versioned.rc), for the tests of the version reader. */
int main(void) {
    return 0;
}
