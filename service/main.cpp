// Entry point; the command line is read in service/.
int main() { return 0; }
