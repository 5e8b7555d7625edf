// Executing a buffer: its instructions are outside input, so they are walked
// twice. The first walk checks every header and record against the stream
// and every vertex index against the execute data, and refuses what the
// device does not run (any opcode but the point, line, triangle, render-state,
// vertex-copy and exit instructions, and vertex processing other than a copy),
// so that a bad buffer draws nothing; the second walk draws.
#include <cstring>

#include "d3d/d3d_internal.h"
#include "d3d/device.h"
#include "d3d/execute_buffer.h"

namespace velmor::d3d {

namespace {

template <typename T>
T Read(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

struct Instruction {
  uint8_t opcode;
  uint8_t size;  // bytes from one record to the next
  uint16_t count;
  const uint8_t* records;
};

// Visits the instructions of a stream up to its exit instruction (or its
// end); false when a header or its records reach past the stream, or when
// `visit` refuses an instruction.
template <typename Visit>
bool Walk(const uint8_t* stream, size_t length, Visit&& visit) {
  size_t at = 0;
  while (at < length) {
    if (length - at < sizeof(D3DINSTRUCTION)) return false;
    const auto header = Read<D3DINSTRUCTION>(stream + at);
    at += sizeof(D3DINSTRUCTION);
    const size_t bytes = size_t(header.bSize) * header.wCount;
    if (bytes > length - at) return false;
    if (header.bOpcode == D3DOP_EXIT) return true;
    if (!visit(Instruction{header.bOpcode, header.bSize, header.wCount, stream + at})) return false;
    at += bytes;
  }
  return true;
}

// Calls each(record) for the records of an instruction; false when its
// records are smaller than a Record or each refuses one.
template <typename Record, typename Each>
bool Records(const Instruction& in, Each&& each) {
  if (in.size < sizeof(Record)) return false;
  for (uint32_t i = 0; i < in.count; ++i)
    if (!each(Read<Record>(in.records + size_t(i) * in.size))) return false;
  return true;
}

// Whether the device runs an instruction, every vertex it names lying among
// the `vertices` of the execute data.
bool Valid(const Instruction& in, uint32_t vertices) {
  auto inside = [&](uint32_t first, uint32_t count) { return first <= vertices && count <= vertices - first; };
  switch (in.opcode) {
    case D3DOP_POINT:
      return Records<D3DPOINT>(in, [&](const D3DPOINT& p) { return inside(p.wFirst, p.wCount); });
    case D3DOP_LINE:
      return Records<D3DLINE>(in, [&](const D3DLINE& l) { return l.v1 < vertices && l.v2 < vertices; });
    case D3DOP_TRIANGLE:
      return Records<D3DTRIANGLE>(
          in, [&](const D3DTRIANGLE& t) { return t.v1 < vertices && t.v2 < vertices && t.v3 < vertices; });
    case D3DOP_STATERENDER:
      return Records<D3DSTATE>(in, [](const D3DSTATE&) { return true; });
    case D3DOP_PROCESSVERTICES:
      // Vertices arrive transformed and lit: copying is all there is to do.
      return Records<D3DPROCESSVERTICES>(in, [&](const D3DPROCESSVERTICES& p) {
        return (p.dwFlags & D3DPROCESSVERTICES_OPMASK) == D3DPROCESSVERTICES_COPY && inside(p.wStart, p.dwCount) &&
               inside(p.wDest, p.dwCount);
      });
    default:
      return false;
  }
}

}  // namespace

HRESULT RunInstructions(Device& device, const ExecuteBuffer& buffer) {
  const D3DEXECUTEDATA& data = buffer.Data();
  const uint32_t vertices = data.dwVertexCount;
  const DWORD most = Settings().hardware.dwMaxVertexCount;
  if (most != 0 && vertices > most) return D3DERR_EXECUTE_FAILED;
  // SetExecuteData kept both areas inside the buffer.
  const uint8_t* stream = buffer.Memory() + data.dwInstructionOffset;
  const size_t length = data.dwInstructionLength;
  if (!Walk(stream, length, [&](const Instruction& in) { return Valid(in, vertices); })) return D3DERR_EXECUTE_FAILED;

  // Vertices no copy reached read as zeros.
  std::vector<raster::TLVertex>& store = device.VertexStore();
  store.assign(vertices, raster::TLVertex{});
  const uint8_t* vertexArea = buffer.Memory() + data.dwVertexOffset;
  Walk(stream, length, [&](const Instruction& in) {
    switch (in.opcode) {
      case D3DOP_PROCESSVERTICES:
        return Records<D3DPROCESSVERTICES>(in, [&](const D3DPROCESSVERTICES& p) {
          std::memcpy(store.data() + p.wDest, vertexArea + size_t(p.wStart) * sizeof(D3DTLVERTEX),
                      size_t(p.dwCount) * sizeof(D3DTLVERTEX));
          return true;
        });
      case D3DOP_STATERENDER:
        return Records<D3DSTATE>(in, [&](const D3DSTATE& s) {
          device.ApplyState(s.drstRenderStateType, s.dwArg[0]);
          return true;
        });
      case D3DOP_TRIANGLE:
        // The edge-enable bits 1, 2 and 3 name the edges v1-v2, v2-v3 and
        // v3-v1, which the wireframe fill mode draws.
        return Records<D3DTRIANGLE>(in, [&](const D3DTRIANGLE& t) {
          device.Raster().DrawTriangle(store[t.v1], store[t.v2], store[t.v3], (t.wFlags >> 8) & 7u);
          return true;
        });
      case D3DOP_LINE:
        return Records<D3DLINE>(in, [&](const D3DLINE& l) {
          device.Raster().DrawLine(store[l.v1], store[l.v2]);
          return true;
        });
      case D3DOP_POINT:
        return Records<D3DPOINT>(in, [&](const D3DPOINT& p) {
          for (uint32_t i = 0; i < p.wCount; ++i) device.Raster().DrawPoint(store[p.wFirst + i]);
          return true;
        });
      default:
        return false;
    }
  });
  return D3D_OK;
}

}  // namespace velmor::d3d
