#include "app/ApplicationShell.h"

int main(int argc, char** argv) {
    return korvat::RunApplication(argc, argv);
}
