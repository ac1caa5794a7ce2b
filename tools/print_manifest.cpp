// Build-time tool: prints the compiled command manifest as JSON, so that the
// page's typed command table (web/src/commands.generated.ts) is generated from
// the table the program is built with rather than from the text of its source.
//
//   lodra_print_manifest
//
// writes to standard output
//
//   {"commands": [{"name": ..., "shape": "sync" | "async",
//                  "params": [{"key": ..., "kind": ...}, ...],
//                  "reply": ..., "area": ...}, ...]}
//
// with the commands sorted by name (the manifest's own order) and each
// parameter list in the order the adapter obtains it.
#include <iostream>
#include <string>

#include "commands/manifest.hpp"
#include "core/json.hpp"

namespace {

using lodra::OrderedJson;
namespace manifest = lodra::commands::manifest;

std::string shape_word(lodra::commands::Shape shape) {
    return shape == lodra::commands::Shape::Async ? "async" : "sync";
}

OrderedJson entry_json(manifest::Entry const& entry) {
    OrderedJson params = OrderedJson::array();
    for (auto const& param : entry.params)
        params.push_back({{"key", std::string(param.key)}, {"kind", std::string(param.kind)}});
    return {{"name", std::string(entry.name)},
            {"shape", shape_word(entry.shape)},
            {"params", std::move(params)},
            {"reply", std::string(entry.reply)},
            {"area", std::string(entry.area)}};
}

std::string manifest_text() {
    OrderedJson commands = OrderedJson::array();
    for (auto const& entry : manifest::entries()) commands.push_back(entry_json(entry));
    OrderedJson document = {{"commands", std::move(commands)}};
    return document.dump(2) + "\n";
}

} // namespace

int main(int argc, char**) {
    if (argc != 1) {
        std::cerr << "usage: lodra_print_manifest (prints the command manifest as JSON)\n";
        return 2;
    }
    std::cout << manifest_text() << std::flush;
    return std::cout.good() ? 0 : 1;
}
