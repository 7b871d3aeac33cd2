// Kestrix8n: the batch program.
#include "batch/kestrix.h"

int main(int argc, char** argv) { return kestrix_main(argc, argv); }
