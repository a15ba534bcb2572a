/*
 * Hands the process arguments to CQuavixApp::Main and returns its result.
 */
#include "ui/QuavixApp.h"

int main(int argc, char** argv) {
    return CQuavixApp::Main(argc, argv);
}
