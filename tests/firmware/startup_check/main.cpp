// Spins forever in an empty loop, so control never returns to the caller.
extern "C" void main(void) {
    for (;;) {
    }
}
