// Placeholder slideshow entry point until the application lands: loops for ever.
extern "C" void main() {
    for (;;) {
    }
}
