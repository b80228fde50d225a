// What the TD studies keep of an earlier bar.
#pragma once

namespace qx {

struct TdBar {
    double high;
    double low;
    double close;
};

}  // namespace qx
