// Names of the methods of the three display passes and their (type, n) pairs.
#pragma once
#include <string>
#include <vector>

struct KernelPair {
    int type;
    int n;
    bool operator==(const KernelPair&) const = default;
};

struct MethodEntry {
    const char* name;   // the name as the user sees it
    const char* alias;  // short ASCII name for the command line
    KernelPair pair;
};

const std::vector<MethodEntry>& ZoomMethods();
const std::vector<MethodEntry>& SmoothMethods();
const std::vector<MethodEntry>& EdgeMethods();

extern const char* const UserZoomMethod; // "ユーザー定義補間(6x6)"
extern const char* const NoEdgeMethod;   // "エッジ強調なし"

// Unknown names give (0, 1). The edge pass is also (0, 1) while e is 0.
KernelPair ZoomPair(const std::string& name);
KernelPair SmoothPair(const std::string& name);
KernelPair EdgePair(const std::string& name, double e);

// The methods the viewer starts with and keeps.
extern const char* const DefaultZoomMethod;   // "スプライン補間(4x4)"
extern const char* const DefaultSmoothMethod; // "ガウシアンフィルタ(3x3)"
extern const char* const DefaultEdgeMethod;   // "全方向(3x3)"

// The method of each pass. The viewer never changes them; the renderer may.
extern std::string ZoomMethod;
extern std::string SmoothMethod;
extern std::string EdgeMethod;
