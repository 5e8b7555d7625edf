// The names a built shared library exports: the defined global and weak
// symbols of its ELF dynamic symbol table (32- or 64-bit objects), for the tests
// that check a driver exports exactly its interface.
#pragma once

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace velmor::test {

namespace elf_detail {

template <typename Ehdr, typename Shdr, typename Sym>
std::set<std::string> DynamicNames(const std::vector<char>& file) {
  std::set<std::string> names;
  if (file.size() < sizeof(Ehdr)) return names;
  Ehdr eh;
  std::memcpy(&eh, file.data(), sizeof eh);
  if (eh.e_shoff + size_t(eh.e_shnum) * sizeof(Shdr) > file.size()) return names;
  std::vector<Shdr> sections(eh.e_shnum);
  std::memcpy(sections.data(), file.data() + eh.e_shoff, sections.size() * sizeof(Shdr));
  for (const Shdr& sh : sections) {
    if (sh.sh_type != SHT_DYNSYM || sh.sh_link >= sections.size()) continue;
    const Shdr& strings = sections[sh.sh_link];
    if (sh.sh_offset + sh.sh_size > file.size() || strings.sh_offset + strings.sh_size > file.size()) continue;
    for (size_t off = 0; off + sizeof(Sym) <= sh.sh_size; off += sizeof(Sym)) {
      Sym sym;
      std::memcpy(&sym, file.data() + sh.sh_offset + off, sizeof sym);
      const int bind = ELF64_ST_BIND(sym.st_info);  // the same bits in both classes
      if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK) || sym.st_name >= strings.sh_size)
        continue;
      names.insert(std::string(file.data() + strings.sh_offset + sym.st_name));
    }
  }
  return names;
}

}  // namespace elf_detail

inline std::set<std::string> ExportedNames(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() < EI_NIDENT || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0) return {};
  switch (file[EI_CLASS]) {
    case ELFCLASS64: return elf_detail::DynamicNames<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(file);
    case ELFCLASS32: return elf_detail::DynamicNames<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(file);
    default: return {};
  }
}

}  // namespace velmor::test
