/*
 * Hands the command line to runQuorvane and returns its result as the exit status.
 */
#include "app/Quorvane.h"

int main(int argc, char** argv) {
    return runQuorvane(argc, argv);
}
