/*
 * Process entry point that hands all control to pagewren::run.
 */
#include "lib.h"

int main() { pagewren::run(); }
