// Defines helper ahead of main, which calls it endlessly to bump counter.
volatile int counter;

void helper(void) {
    counter = counter + 1;
}

extern "C" void main(void) {
    for (;;) {
        helper();
    }
}
