// The language server on standard input and output, as `tkldr --lsp` runs
// it, for the tests with a real editor.
#include "lsp/server.hpp"

int main() {
    return lsp::serve(0, 1);
}
