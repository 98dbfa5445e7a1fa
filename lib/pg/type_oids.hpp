#pragma once
// The PostgreSQL types whose values the system reads as more than text: their type numbers
// (pg_type.oid, fixed in the server's catalogue) under the server's own type names. Every switch
// over type numbers names them from here; any other type's values are texts.

namespace kelvaran::pg {

using Oid = unsigned int;

namespace types {
inline constexpr Oid boolean = 16;       // bool
inline constexpr Oid int8 = 20;          // bigint
inline constexpr Oid int2 = 21;          // smallint
inline constexpr Oid int4 = 23;          // integer
inline constexpr Oid oid = 26;
inline constexpr Oid xid = 28;
inline constexpr Oid float4 = 700;       // real
inline constexpr Oid float8 = 701;       // double precision
inline constexpr Oid abstime = 702;      // servers before PostgreSQL 12
inline constexpr Oid reltime = 703;      // servers before PostgreSQL 12
inline constexpr Oid tinterval = 704;    // servers before PostgreSQL 12
inline constexpr Oid date = 1082;
inline constexpr Oid time = 1083;        // time without time zone
inline constexpr Oid timestamp = 1114;   // timestamp without time zone
inline constexpr Oid timestamptz = 1184; // timestamp with time zone
inline constexpr Oid interval = 1186;
inline constexpr Oid timetz = 1266;      // time with time zone
inline constexpr Oid oldTimestamp = 1296;  // an older number of timestamp, read as one
inline constexpr Oid numeric = 1700;
}  // namespace types

}  // namespace kelvaran::pg
