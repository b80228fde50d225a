// The text signatures and length texts the trade classes share.
#pragma once

namespace qx::py {

inline constexpr const char* TRADE_UPDATE = "update($self, price, size, is_buy)";
inline constexpr const char* TRADE_BATCH = "batch($self, price, size, is_buy)";
inline constexpr const char* TRADE_LENGTH = "price, size, is_buy must be equal length";
inline constexpr const char* MID_TRADE_UPDATE = "update($self, price, size, is_buy, mid)";
inline constexpr const char* MID_TRADE_BATCH = "batch($self, price, size, is_buy, mid)";
inline constexpr const char* MID_TRADE_LENGTH = "price, size, is_buy, mid must be equal length";

}  // namespace qx::py
