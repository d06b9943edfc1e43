#include "front_end/front_end.hpp"

int main(int argc, char** argv) {
    return front_end::main(argc, argv);
}
