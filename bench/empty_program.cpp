// A program that does nothing: bench/insns counts what loading the simulator's preload library into a
// program costs by running it with and without that library.
int main() { return 0; }
